// Speaking to the shipped program's headless host by line, as the end-to-end tests do: one JSON
// request per line in; answer lines (carrying the request's id) and event lines out.
//
// LineCalls talks to a copy running beside the test: it numbers the requests, keeps the answers it
// reads while waiting for another for their own wait, and keeps the events in order. A call that
// gets no answer within the limit fails the test and reads as {"err":"<no answer>"}.
// read_line_run takes apart the whole output of a run that has ended.
#pragma once

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/json.hpp"
#include "app/tests/support/process.hpp"

namespace orvane::app::testing {

inline constexpr std::chrono::milliseconds kLineAnswerLimit = std::chrono::seconds(40);

// One request line; `id` may be any JSON value the test wants to see again in the answer.
inline std::string request_line(const Json& id, const std::string& cmd, const Json& args = Json::object(),
                                const std::string& window = "main") {
    return dump_json(Json{{"id", id}, {"window", window}, {"cmd", cmd}, {"args", args}}) + "\n";
}

// Made empty (start `child` later) or over a started copy; fixtures derive from it.
class LineCalls {
public:
    LineCalls() = default;
    explicit LineCalls(Child started) : child(std::move(started)) {}

    Child child;
    // The events read so far, whole lines as JSON, in the order they came.
    std::vector<Json> events;

    // Sends one request and returns its id.
    int send(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "main") {
        const int id = ++last_id_;
        child.write(request_line(id, cmd, args, window));
        return id;
    }

    // The answer line of request `id`, {"id":..,"ok":..} or {"id":..,"err":..}.
    Json wait(int id, std::chrono::milliseconds limit = kLineAnswerLimit) {
        Json answer;
        if (take(id, answer) || read_until([&](const Json&) { return take(id, answer); }, limit)) return answer;
        ADD_FAILURE() << "request " << id << ": no answer within " << limit.count() << " ms";
        return Json{{"id", id}, {"err", "<no answer>"}};
    }
    Json call(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "main") {
        return wait(send(cmd, args, window));
    }
    // The "ok" value of a call that must succeed; null (and a failed test) when it was refused.
    Json ok(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "main") {
        const Json r = call(cmd, args, window);
        EXPECT_TRUE(r.contains("ok")) << cmd << ": " << r.dump();
        return r.value("ok", Json());
    }

    // Reads lines until `until` holds for one (an event or an answer) or `limit` has passed, or
    // the output ended; a time-out is no fault here. Events are kept, and so are answers, for
    // their waits.
    template <class F>
    bool read_until(F until, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Empty: the time is up or the output ended (the program writes no empty lines).
            const std::string line = child.read_line(static_cast<int>(left.count()));
            if (line.empty()) return false;
            Json j = Json::parse(line, nullptr, false);
            if (!j.is_object()) {
                ADD_FAILURE() << "a line that is no JSON object: " << line;
                continue;
            }
            if (j.contains("event")) events.push_back(j);
            else if (auto id = j.find("id"); id != j.end() && id->is_number_integer()) answers_[id->get<int>()] = j;
            if (until(j)) return true;
        }
    }

    size_t count(const std::string& event) const {
        size_t n = 0;
        for (const Json& e : events) n += e.value("event", "") == event;
        return n;
    }

private:
    // Moves the kept answer of `id` into `out`.
    bool take(int id, Json& out) {
        auto it = answers_.find(id);
        if (it == answers_.end()) return false;
        out = std::move(it->second);
        answers_.erase(it);
        return true;
    }
    int last_id_ = 0;
    std::map<int, Json> answers_;
};

// The output of a run that has ended, taken apart.
struct LineRun {
    // The answers by id, the id as JSON: answers[1], answers["state"].
    std::map<Json, Json> answers;
    // The event lines, as JSON and as the exact text the program wrote.
    std::vector<Json> events;
    std::vector<std::string> event_lines;
};

inline LineRun read_line_run(const std::string& out) {
    LineRun run;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        Json j = Json::parse(line, nullptr, false);
        if (!j.is_object()) {
            ADD_FAILURE() << "a line that is no JSON object: " << line;
            continue;
        }
        if (j.contains("event")) {
            run.events.push_back(std::move(j));
            run.event_lines.push_back(line);
        } else if (j.contains("id")) {
            const Json id = j["id"];
            // Each request is answered once.
            if (!run.answers.emplace(id, std::move(j)).second) ADD_FAILURE() << "a second answer: " << line;
        } else {
            ADD_FAILURE() << "a line that is neither an answer nor an event: " << line;
        }
    }
    return run;
}

}  // namespace orvane::app::testing
