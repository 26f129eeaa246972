#include "manifest/records.h"

namespace pelk {

std::string_view action_text(FileAction action) {
    switch (action) {
        case FileAction::keep: return "keep";
        case FileAction::patch: return "patch";
        case FileAction::replace: return "replace";
        case FileAction::delete_: return "delete";
    }
    return "keep";  // unreachable: every enumerator is handled above
}

}  // namespace pelk
