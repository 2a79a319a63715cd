#include "platform/text_output.h"
