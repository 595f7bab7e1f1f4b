// Symbol visibility for the platform library.
#pragma once

#include "ql/api.h"
