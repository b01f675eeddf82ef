#pragma once
// What the application and the root helper agree on before anything is exchanged: the protocol version and the
// D-Bus names of the helper's service.

namespace corvand {

struct HelperIdentity {
    HelperIdentity() = delete;

    // The application uses a helper only when its answer to Version equals this exactly. Any change to a method, an
    // argument, a reply or a record is a new version, so a helper left installed by an older build is asked to be
    // turned off and on again rather than misread ("3": ListLocalSnapshots, and a scan reply that can say it stopped;
    // "4": ListQuarantinedLaunchJobs).
    static constexpr const char* version = "4";

    // The helper's well-known name on the system bus (owned only by root, see the bus policy), its object and its
    // interface. The systemd unit is this name followed by ".service".
    static constexpr const char* busName = "com.ferolt.corvand.helper";
    static constexpr const char* objectPath = "/com/ferolt/corvand/helper";
    static constexpr const char* interface = "com.ferolt.corvand.helper.Protocol";

    // polkit actions, one per kind of access (see com.ferolt.corvand.helper.policy).
    static constexpr const char* readAction = "com.ferolt.corvand.helper.read";
    static constexpr const char* cleanAction = "com.ferolt.corvand.helper.clean-system-junk";
    static constexpr const char* startupAction = "com.ferolt.corvand.helper.manage-startup-items";
    static constexpr const char* snapshotAction = "com.ferolt.corvand.helper.delete-snapshots";
};

} // namespace corvand
