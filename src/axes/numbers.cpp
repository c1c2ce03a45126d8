#include "axes/numbers.h"
