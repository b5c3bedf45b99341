// Build-time checks of what the launcher can take at start: the number of VM options, counted
// by the launcher's own cutting of the VMARGS text.
#include "application/launch_limits.h"

#include <vector>

#include "io/failure.h"
#include "launcher/format.h"
#include "runtime/runtime.h"

namespace quorvel {

size_t CountVmOptions(const std::string& vmArgs) {
    std::vector<char> text(vmArgs.begin(), vmArgs.end());
    text.push_back(0);
    size_t count = 0;
    for (char* cursor = text.data(); NextVmArg(&cursor);) ++count;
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
