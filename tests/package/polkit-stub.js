// polkitd's `polkit` object as its rules see it, enough for a rule that returns a result:
// the rules are kept in the order they were added and asked in turn, the first result that
// is not NOT_HANDLED counts (polkitd's own order).
var polkitStub = { rules: [] };
var polkit = {
    Result: { NO: "no", YES: "yes", AUTH_SELF: "auth_self", AUTH_SELF_KEEP: "auth_self_keep",
              AUTH_ADMIN: "auth_admin", AUTH_ADMIN_KEEP: "auth_admin_keep", NOT_HANDLED: "not-handled" },
    addRule: function (rule) { polkitStub.rules.push(rule); },
    log: function (text) { print(text); },
};
polkitStub.decide = function (action, subject) {
    for (var i = 0; i < polkitStub.rules.length; ++i) {
        var result = polkitStub.rules[i](action, subject);
        if (result !== undefined && result !== polkit.Result.NOT_HANDLED) return result;
    }
    return polkit.Result.NOT_HANDLED;
};
