#include "create/staging_names.h"

#include "tree/guarded_read.h"
#include "tree/staged_write.h"

namespace pelk {
namespace {

// Whether the two files differ, from their sizes and digests. Only paths whose staging names are
// too long are compared, which no release of sane names has.
[[nodiscard]] Result<bool> differ(const std::string& old_file, const std::string& new_file) {
    PELK_ASSIGN_OR_RETURN(const ContentMeasure old_measure, measure_guarded_file(old_file));
    PELK_ASSIGN_OR_RETURN(const ContentMeasure new_measure, measure_guarded_file(new_file));
    return old_measure.size != new_measure.size || old_measure.digest != new_measure.digest;
}

}  // namespace

Result<void> check_staging_names(const std::vector<UnionPath>& paths) {
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const UnionPath& path = paths[index];
        if (path.new_file == nullptr) continue;
        const Result<void> fits = check_staging_name(path.path, index);
        if (fits) continue;
        if (path.old_file == nullptr) return fits;
        PELK_ASSIGN_OR_RETURN(const bool changed, differ(*path.old_file, *path.new_file));
        if (changed) return fits;
    }
    return {};
}

}  // namespace pelk
