// The bound of the plaintalk reader on one byte count, shared with the line-length helper of
// clients so that both give up on the same counts. A constant.
#pragma once

namespace soul {

// The largest byte count of a counted part.
const unsigned plaintalk_max_byte_count = 64u * 1024 * 1024;

}  // namespace soul
