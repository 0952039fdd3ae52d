#include "platform/output_log.h"

// A terminal or the launcher keeps the output; nothing to do.
std::string route_output_to_log(const char*) { return ""; }
