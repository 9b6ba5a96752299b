#include "platform/base/errors.h"
