#include "platform/table_writer.h"
