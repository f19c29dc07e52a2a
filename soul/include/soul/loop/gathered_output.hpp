// soul::gathered_output: something that gathers the output made during a loop step (a
// connection's replies) and sends it at the end of that step, all at once. It registers with the
// loop at most once per step (asyncore::flush_at_step_end); the loop holds it until then. Called
// on the loop's thread.
#pragma once

namespace soul {

class gathered_output {
public:
    virtual ~gathered_output() = default;

    // The step that registered this ends: send what was gathered. The next output of a later
    // step registers again.
    virtual void flush_gathered() = 0;
};

}  // namespace soul
