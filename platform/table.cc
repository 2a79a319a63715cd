#include "platform/table.h"
