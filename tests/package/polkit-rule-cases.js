// The stand-in's polkit rule run by duk (the engine polkitd runs its rules with) against a
// stand-in of polkitd's objects: `duk polkit-stub.js <rule> polkit-rule-cases.js`. Prints
// each case that fails and ends with an error when any does.
var cases = [
    // user, action, unit, verb, the result
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-units", "ArkwellService.service", "start", "yes"],
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-units", "ArkwellService.service", "stop", "yes"],
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-units", "ArkwellService.service", "restart", "yes"],
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-units", "ArkwellService.service", "reload", "not-handled"],
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-units", "ArkwellServiceOTHER.service", "start", "not-handled"],
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-units", "ssh.service", "stop", "not-handled"],
    ["arkwell-sqlserver", "org.freedesktop.systemd1.manage-unit-files", "ArkwellService.service", "enable", "not-handled"],
    ["arkwell-sqlserver", "org.freedesktop.login1.reboot", undefined, undefined, "not-handled"],
    ["arkwell", "org.freedesktop.systemd1.manage-units", "ArkwellService.service", "start", "not-handled"],
    ["nobody", "org.freedesktop.systemd1.manage-units", "ArkwellService.service", "start", "not-handled"],
];
var failed = 0;
for (var i = 0; i < cases.length; ++i) {
    var c = cases[i];
    var details = { unit: c[2], verb: c[3] };
    var action = { id: c[1], lookup: function (name) { return details[name]; } };
    var subject = { user: c[0], groups: [c[0]], local: true, active: true };
    var result = polkitStub.decide(action, subject);
    if (result !== c[4]) {
        print("case " + c.join(" ") + ": " + result);
        ++failed;
    }
}
if (polkitStub.rules.length !== 1) { print("rules added: " + polkitStub.rules.length); ++failed; }
if (failed > 0) throw new Error(failed + " cases failed");
print("every case held");
