// The headless host's loop: a reader thread turns lines into tasks; the loop thread runs
// them one at a time, so sync commands behave as on the desktop's event loop.
#include "platform/headless/headless_host.hpp"

#include <istream>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/request_reader.hpp"

namespace orvane::platform {

using Json = nlohmann::ordered_json;

namespace {

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One line of input, up to its line feed or the end of input; false once nothing is left. A line
// longer than `limit` is read to its end but not kept: `too_long` is set and `line` is empty.
bool read_bounded_line(std::istream& in, std::string& line, size_t limit, bool& too_long) {
    line.clear();
    too_long = false;
    bool any = false;
    char chunk[64 * 1024];
    auto keep = [&](std::streamsize n) {
        if (n <= 0) return;
        any = true;
        if (too_long) return;
        if (line.size() + static_cast<size_t>(n) > limit) {
            too_long = true;
            std::string().swap(line);
            return;
        }
        line.append(chunk, static_cast<size_t>(n));
    };
    for (;;) {
        in.getline(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        if (in.eof()) {
            keep(got);
            return any;
        }
        if (in.bad()) return false;
        if (in.fail()) {
            // The chunk filled before the line feed.
            in.clear();
            keep(got);
            continue;
        }
        keep(got - 1);  // the line feed was taken and counted, not stored
        return true;
    }
}

std::string answer_line(const Json& id, const Reply& reply) {
    if (reply.ok) return "{\"id\":" + dump(id) + ",\"ok\":" + reply.body + "}";
    return "{\"id\":" + dump(id) + ",\"err\":" + dump(Json(reply.body)) + "}";
}

}  // namespace

struct HeadlessHost::Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool done = false;
    int exit_code = 0;
    bool input_ended = false;
};

HeadlessHost::HeadlessHost(std::istream& in, std::ostream& out)
    : in_(in), out_(out), queue_(std::make_shared<Queue>()) {}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mu);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->cv.notify_one();
}

void HeadlessHost::quit(int exit_code) {
    {
        std::lock_guard lock(queue_->mu);
        if (!queue_->done) queue_->exit_code = exit_code;
        queue_->done = true;
    }
    queue_->cv.notify_one();
}

void HeadlessHost::write_line(const std::string& line) {
    std::lock_guard lock(out_mu_);
    out_ << line << '\n';
    out_.flush();
}

void HeadlessHost::deliver(const Event& event) {
    std::string line = "{\"event\":" + dump(Json(event.name));
    if (!event.window.empty()) line += ",\"window\":" + dump(Json(event.window));
    line += ",\"payload\":" + (event.payload.empty() ? std::string("null") : event.payload) + "}";
    write_line(line);
}

void HeadlessHost::handle_line(CommandSink& sink, const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    auto read = read_request(line);
    if (!read) return write_line(answer_line(nullptr, Reply{false, read.error()}));
    const Json& msg = *read;
    Json id = msg.contains("id") ? msg["id"] : Json(nullptr);
    auto member_text = [&](const char* key, std::string fallback) -> std::optional<std::string> {
        auto it = msg.find(key);
        if (it == msg.end() || it->is_null()) return fallback;
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto window = member_text("window", "main");
    auto cmd = member_text("cmd", "");
    if (!window || !cmd || cmd->empty())
        return write_line(answer_line(id, Reply{false, "bad request: `cmd` and `window` must be texts"}));

    CommandRequest request;
    request.caller = Caller{*window, true};
    request.command = *cmd;
    if (auto it = msg.find("args"); it != msg.end()) request.args_json = dump(*it);

    if (is_framework_command(request.command)) {
        if (auto refused = sink.refusal(request.caller, request.command))
            return write_line(answer_line(id, Reply{false, *refused}));
        // Every event already reaches stdout, so a subscription only needs its handle.
        if (request.command == kEventListen)
            return write_line(answer_line(id, Reply{true, std::to_string(next_listener_id_++)}));
        if (request.command == kNotificationPermissionGranted)
            return write_line(answer_line(id, Reply{true, "true"}));
        return write_line(answer_line(id, Reply{true, "null"}));
    }
    sink.invoke(std::move(request), [this, id](Reply reply) { write_line(answer_line(id, reply)); });
}

int HeadlessHost::run(CommandSink& sink) {
    std::shared_ptr<Queue> q = queue_;
    // The reader touches only the shared queue, so a reader left blocked on input after the
    // loop ended never reaches a destroyed host.
    std::thread reader([this, q, &in = in_, &sink] {
        std::string line;
        bool too_long = false;
        while (read_bounded_line(in, line, kMaxLine, too_long)) {
            std::lock_guard lock(q->mu);
            if (q->done) return;
            if (too_long) q->tasks.push_back([this] { write_line(answer_line(nullptr, Reply{false, std::string(kLineTooLong)})); });
            else q->tasks.push_back([this, &sink, line = std::move(line)] { handle_line(sink, line); });
            q->cv.notify_one();
        }
        std::lock_guard lock(q->mu);
        q->input_ended = true;
        // Queued lines run first: the end of input is the last task.
        q->tasks.push_back([this] {
            if (shell_ != nullptr) shell_->exit_requested();
            else quit(0);
        });
        q->cv.notify_one();
    });

    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(q->mu);
            q->cv.wait(lock, [&] { return q->done || !q->tasks.empty(); });
            if (q->done) break;
            task = std::move(q->tasks.front());
            q->tasks.pop_front();
        }
        task();
    }
    bool ended;
    {
        std::lock_guard lock(q->mu);
        ended = q->input_ended;
    }
    // A reader still blocked on input cannot be woken; it only touches the shared queue.
    if (ended) reader.join();
    else reader.detach();
    return q->exit_code;
}

}  // namespace orvane::platform
