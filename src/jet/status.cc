#include "jet/status.h"
