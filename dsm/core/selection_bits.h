// Setting and clearing bits of the selection words: every bit touched is
// recorded in the word's change record (and the word in changedWords),
// whether or not its value changed, so that the next selection looks at
// the rasterizer slots concerned.
#pragma once

#include "core/selection_words.h"
#include "dsm/dsm_private_context.h"

inline void dsmSetRemf(DsmPrivateContext* r, DWORD bits, bool on) {
  r->remf = on ? r->remf | bits : r->remf & ~bits;
  r->changedRemfBits |= bits;
  r->changedWords |= QL_CHANGED_REMF;
}

inline void dsmSetRmmf(DsmPrivateContext* r, DWORD bits, bool on) {
  r->rmmf = on ? r->rmmf | bits : r->rmmf & ~bits;
  r->changedRmmfBits |= bits;
  r->changedWords |= QL_CHANGED_RMMF;
}

// `set` of `bits` in one face's bid flags; the other bits of `bits` cleared.
inline void dsmSetFaceBidFlags(DWORD& flags, DWORD& changed, DWORD& words, DWORD face, DWORD bits, DWORD set) {
  flags = (flags & ~bits) | (set & bits);
  changed |= bits;
  words |= face;
}

// The same in both faces.
inline void dsmSetBidFlags(DsmPrivateContext* r, DWORD bits, DWORD set) {
  dsmSetFaceBidFlags(r->bidFlagsFront, r->changedBidFlagsFrontBits, r->changedWords, QL_CHANGED_BFD_FRONT, bits, set);
  dsmSetFaceBidFlags(r->bidFlagsBack, r->changedBidFlagsBackBits, r->changedWords, QL_CHANGED_BFD_BACK, bits, set);
}
