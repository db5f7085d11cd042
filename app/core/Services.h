#pragma once

#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"

// Short ways to the runtime's services from app code.
inline engine::Runtime& App() { return *engine::Runtime::Current(); }
inline engine::PreferenceStore& Prefs() { return *engine::Runtime::Current()->services.prefs; }
