#include "platform/work_area.h"
