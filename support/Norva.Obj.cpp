#include "support/Norva.Obj.h"
