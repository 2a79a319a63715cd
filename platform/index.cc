#include "platform/index.h"
