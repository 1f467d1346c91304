#pragma once
// The kit's own sources take the test of registry text from its public header.

#include "vp/kit/registry_text.h"
