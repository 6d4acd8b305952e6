// SPDX-License-Identifier: MIT
#include "hubwalk.h"
#include "chipanswer.h"
#include "usbhostbackend.h"

#include <algorithm>

// Reset at the start of each walkHostControllers call, then raised by one for each answer
// isChipAnswer accepts.
std::int32_t chipMatchCount = 0;

namespace {

bool isHub(const UsbPortConnection &connection)
{
    return connection.deviceClass == Usb::ClassHub;
}

void walkHub(UsbHubNode &hub)
{
    const int ports = hub.portCount();
    // Ports run from 1 up to the count; a negative count from an unreadable hub skips the loop, so
    // that hub adds nothing.
    for (int port = 1; port <= ports; ++port) {
        UsbPortConnection connection;
        // A port that cannot be queried is skipped, both for the request and for descending.
        if (!hub.connection(port, connection))
            continue;

        if (connection.connected && !isHub(connection)) {
            // Cleared so that bytes the device does not send read as zero.
            unsigned char answer[Usb::StringRequestLength] = {};
            const int result = hub.controlTransfer(port, ChipString::Request, answer, sizeof answer);
            if (isChipAnswer(result, answer, sizeof answer))
                ++chipMatchCount;
        }

        // Hubs get no request; the walk descends into one before trying the next port, and a hub
        // that cannot be opened is skipped.
        if (isHub(connection)) {
            if (std::unique_ptr<UsbHubNode> below = hub.openPortHub(port))
                walkHub(*below);
        }
    }
}

} // namespace

void walkHostControllers(UsbHostBackend &host)
{
    chipMatchCount = 0;

    std::vector<int> controllers = host.hostControllers();
    std::sort(controllers.begin(), controllers.end());
    // Sorting and then std::unique drop repeated numbers, so buses {2,1,2} become {1,2}: each
    // controller is walked once, in ascending order.
    controllers.erase(std::unique(controllers.begin(), controllers.end()), controllers.end());

    for (const int controller : controllers) {
        if (std::unique_ptr<UsbHubNode> root = host.openRootHub(controller))
            walkHub(*root);
    }
}
