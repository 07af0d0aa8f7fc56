// STUB: to be replaced.
#include "shared/executor.h"
namespace kestrune {
Redirections ParseRedirections(std::string_view t) { Redirections r; r.tail = std::string(t); return r; }
std::vector<std::string> SplitArguments(std::string_view) { return {}; }
uint16_t Executor::SpawnSwapped(std::string_view, std::string_view) { return kSpawnNotFound; }
uint16_t Executor::ResolveProgram(std::string_view, std::string*, bool*) const { return kSpawnNotFound; }
void Executor::FindInterpreter() {}
std::string FindOnPath(std::string_view) { return {}; }
}  // namespace kestrune
