#include "link/framer.h"
