#include "platform/dbf_file.h"
