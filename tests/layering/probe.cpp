// Compiled with one target's include folders and TULVOR_PROBE_HEADER naming a header, to show
// which layers that target can reach (see CMakeLists.txt beside this file).
#include TULVOR_PROBE_HEADER
