// Build-time checks of what the launcher can take at start (the VM options, the splash picture).
#include "application/launch_limits.h"

#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

size_t CountVmOptions(const std::string& vmArgs) {
    if (vmArgs.empty()) return 0;
    size_t count = 1;
    for (size_t i = 0; i + 1 < vmArgs.size(); ++i)
        if (vmArgs[i] == ' ' && vmArgs[i + 1] == '-') ++count;
    return count;
}

void CheckVmArgsFit(const std::string& vmArgs) {
    const size_t room = QV_MAX_VM_OPTIONS - QV_LAUNCHER_VM_OPTIONS;
    size_t count = CountVmOptions(vmArgs);
    if (count <= room) return;
    Fail("--vm-args holds " + std::to_string(count) + " VM options, but the launcher can pass at most " +
         std::to_string(room) + " besides its own " + std::to_string(QV_LAUNCHER_VM_OPTIONS) + " (" +
         std::to_string(room - QV_SECURITY_MANAGER_VM_OPTIONS) +
         " when a security policy file lies next to the executable): the executable could never start");
}

}  // namespace quorvel
