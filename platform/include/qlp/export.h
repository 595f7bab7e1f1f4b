// Symbol visibility for the platform library.
#pragma once

#define QLP_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define QLP_EXTERN_C extern "C"
#else
#define QLP_EXTERN_C
#endif
