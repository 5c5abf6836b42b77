// Kept while other tests move to the shared kit.
#pragma once
#include "tests/kit/TestKit.h"
