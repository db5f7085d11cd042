#include "app/core/AppInfo.h"
