#include "axes/scale.h"
