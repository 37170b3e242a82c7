// What the logged-in user may do in the template editor.
#pragma once

namespace Rights {

enum AdminRights : int {
    ViewOnly = 0,
    LocalAdministrator = 1,
    Administrator = 2,
};

}  // namespace Rights
