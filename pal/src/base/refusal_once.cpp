#include "base/refusal_once.h"

#include <unistd.h>

#include <set>

#include "base/annotated_mutex.h"

namespace pal {

void report_once(const std::string& line) {
    // Never destroyed: a thread may refuse a file while the process ends.
    static pal::mutex* lock = new pal::mutex;
    static std::set<std::string>* reported = new std::set<std::string>;
    {
        pal::lock_guard guard(*lock);
        if (!reported->insert(line).second) return;
    }
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace pal
