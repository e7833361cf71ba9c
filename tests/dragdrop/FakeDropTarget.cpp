// Plays a file manager's folder window on X11 for the drag tests: an XdndAware window that
// accepts the drop and then behaves, by mode, like
//   xds      Thunar/Nemo: X Direct Save into FOLDER (writes file://HOST/FOLDER/<proposed name>)
//   urilist  Nautilus: reads text/uri-list and copies the listed files into FOLDER
//   kde      Dolphin: reads text/uri-list and the two dndextract types, finishes the drop,
//            then calls extractSelectedFilesTo(FOLDER) through CALLER
//   gtk      a GTK file manager's folder view whose window has the WM_CLASS CLASS: it takes the
//            first type of its own list the drag offers (text/uri-list, application/octet-stream,
//            XdndDirectSave0, _NETSCAPE_URL, as Thunar's does); a file list it reads while the
//            pointer moves and refuses the drop when it is empty; on the drop it copies the
//            listed files but asks before replacing one; X Direct Save it runs with a host-less
//            file:// URI of FOLDER/<proposed name>
// It prints what it sees, one line each ("ready", "status N", "types ...", "chose TYPE",
// "proposed NAME", "result S", "copied NAME", "asks to replace NAME", "call ok", "left",
// "done"), and gives up after 30 s.
//   pn-fake-drop-target MODE FOLDER [CALLER | CLASS]
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t *c = nullptr;
xcb_window_t window = 0;
std::map<std::string, xcb_atom_t> atoms;
const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void giveUp(const std::string &why)
{
    say("failed " + why);
    std::exit(1);
}

xcb_atom_t atom(const std::string &name)
{
    auto it = atoms.find(name);
    if (it != atoms.end())
        return it->second;
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!reply)
        giveUp("intern " + name);
    atoms[name] = reply->atom;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

std::string atomName(xcb_atom_t a)
{
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!reply)
        return {};
    std::string name(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

std::string readProperty(xcb_window_t w, xcb_atom_t property, bool remove = false)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, remove ? 1 : 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (!reply)
        return {};
    std::string value(static_cast<const char *>(xcb_get_property_value(reply)),
                      static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

xcb_generic_event_t *nextEvent()
{
    while (true) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(c))
            return event;
        if (xcb_connection_has_error(c))
            giveUp("connection");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            giveUp("timeout");
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void sendToSource(xcb_window_t source, const char *type, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = source;
    message.type = atom(type);
    message.data.data32[0] = window;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    message.data.data32[4] = d4;
    xcb_send_event(c, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

// Asks the XdndSelection for `target` with the drop's time stamp, as GTK and Qt targets do.
std::string convert(const std::string &target, uint32_t time)
{
    const xcb_atom_t property = atom("PN_DROP_DATA");
    xcb_convert_selection(c, window, atom("XdndSelection"), atom(target), property, time);
    xcb_flush(c);
    while (true) {
        xcb_generic_event_t *event = nextEvent();
        const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        xcb_atom_t got = XCB_ATOM_NONE;
        if (notify)
            got = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property;
        std::free(event);
        if (!notify)
            continue;
        if (got == XCB_ATOM_NONE)
            return {};
        return readProperty(window, property, true);
    }
}

std::string percentEncode(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || std::strchr("/-._~", ch)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

std::string percentDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The drop site's own list, best first.
const char *const gtkPreference[] = {"text/uri-list", "application/octet-stream", "XdndDirectSave0", "_NETSCAPE_URL"};

std::string choose(const std::vector<std::string> &offered)
{
    for (const char *type : gtkPreference) {
        for (const std::string &t : offered) {
            if (t == type)
                return t;
        }
    }
    return "none";
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            result.push_back(line);
    }
    return result;
}

std::string runCaller(const std::string &caller, const std::string &service, const std::string &path,
                      const std::string &folder)
{
    int out[2];
    if (pipe(out) != 0)
        giveUp("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(caller.c_str(), caller.c_str(), service.c_str(), path.c_str(), folder.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    while (!reply.empty() && reply.back() == '\n')
        reply.pop_back();
    return reply;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    const std::string inFolder = folder + "/";
    const std::string caller = argc > 3 ? argv[3] : "";

    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        giveUp("no display");
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 300, 200, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const uint32_t version = 5;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    if (mode == "gtk") {
        std::string instance = caller;
        for (char &ch : instance)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string wmClass = instance + '\0' + caller + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wmClass.size()), wmClass.data());
    }
    xcb_map_window(c, window);
    xcb_flush(c);
    say("ready");

    std::vector<std::string> types;
    std::string chosen;
    std::vector<std::string> listed;
    bool listRead = false;
    int statuses = 0;
    while (true) {
        xcb_generic_event_t *event = nextEvent();
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            std::free(event);
            continue;
        }
        const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
        const xcb_window_t source = message->data.data32[0];
        const std::string type = atomName(message->type);
        if (type == "XdndEnter") {
            types.clear();
            if (message->data.data32[1] & 1) {
                const std::string list = readProperty(source, atom("XdndTypeList"));
                for (size_t i = 0; i + 4 <= list.size(); i += 4) {
                    uint32_t a;
                    std::memcpy(&a, list.data() + i, 4);
                    types.push_back(atomName(a));
                }
            } else {
                for (int i = 2; i < 5; ++i)
                    if (message->data.data32[i])
                        types.push_back(atomName(message->data.data32[i]));
            }
            std::string all = "types";
            for (const std::string &t : types)
                all += " " + t;
            say(all);
            if (mode == "gtk") {
                chosen = choose(types);
                listRead = false;
                say("chose " + chosen);
            }
        } else if (type == "XdndPosition") {
            bool accept = true;
            if (mode == "gtk") {
                if (chosen == "text/uri-list" && !listRead) {
                    listRead = true;
                    listed = lines(convert("text/uri-list", message->data.data32[3]));
                    say("listed " + std::to_string(listed.size()));
                }
                accept = chosen == "XdndDirectSave0" || (chosen == "text/uri-list" && !listed.empty());
            }
            sendToSource(source, "XdndStatus", accept ? 1 : 0, 0, 0, accept ? atom("XdndActionCopy") : 0);
            say("status " + std::to_string(++statuses));
        } else if (type == "XdndLeave") {
            if (mode == "gtk") {
                say("left");
                say("done");
                return 0;
            }
        } else if (type == "XdndDrop") {
            const uint32_t time = message->data.data32[2];
            std::free(event);
            if (mode == "xds") {
                const std::string proposed = readProperty(source, atom("XdndDirectSave0"));
                say("proposed " + proposed);
                char host[256] = {};
                gethostname(host, sizeof host - 1);
                const std::string uri = "file://" + std::string(host) + percentEncode(inFolder + proposed);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, atom("XdndDirectSave0"), atom("text/plain"), 8,
                                    static_cast<uint32_t>(uri.size()), uri.data());
                say("result " + convert("XdndDirectSave0", time));
                sendToSource(source, "XdndFinished", 1, atom("XdndActionCopy"), 0, 0);
            } else if (mode == "gtk" && chosen == "XdndDirectSave0") {
                const std::string proposed = readProperty(source, atom("XdndDirectSave0"));
                say("proposed " + proposed);
                if (proposed.empty() || proposed.find('/') != std::string::npos) {
                    say("invalid name");
                } else {
                    const std::string uri = "file://" + percentEncode(inFolder + proposed);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, atom("XdndDirectSave0"), atom("text/plain"),
                                        8, static_cast<uint32_t>(uri.size()), uri.data());
                    const std::string result = convert("XdndDirectSave0", time);
                    say("result " + result);
                    if (result == "F")
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, atom("XdndDirectSave0"),
                                            atom("text/plain"), 8, 0, "");
                }
                sendToSource(source, "XdndFinished", 1, atom("XdndActionCopy"), 0, 0);
            } else if (mode == "gtk") {
                // Asked again on the drop, as GTK drop sites do.
                for (const std::string &uri : lines(convert("text/uri-list", time))) {
                    const std::string path = percentDecode(uri.substr(std::strlen("file://")));
                    const std::string name = path.substr(path.rfind('/') + 1);
                    if (std::ifstream(inFolder + name)) {
                        say("asks to replace " + name);
                        continue;
                    }
                    std::ifstream in(path, std::ios::binary);
                    std::ofstream out(inFolder + name, std::ios::binary);
                    out << in.rdbuf();
                    say((in && out ? "copied " : "missing ") + name);
                }
                sendToSource(source, "XdndFinished", 1, atom("XdndActionCopy"), 0, 0);
            } else if (mode == "urilist") {
                for (const std::string &uri : lines(convert("text/uri-list", time))) {
                    const std::string path = percentDecode(uri.substr(std::strlen("file://")));
                    const std::string name = path.substr(path.rfind('/') + 1);
                    std::ifstream in(path, std::ios::binary);
                    std::ofstream out(inFolder + name, std::ios::binary);
                    out << in.rdbuf();
                    say((in && out ? "copied " : "missing ") + name);
                }
                sendToSource(source, "XdndFinished", 1, atom("XdndActionCopy"), 0, 0);
            } else {
                say("listed " + std::to_string(lines(convert("text/uri-list", time)).size()));
                const std::string service = convert("application/x-kde-ark-dndextract-service", time);
                const std::string path = convert("application/x-kde-ark-dndextract-path", time);
                sendToSource(source, "XdndFinished", 1, atom("XdndActionCopy"), 0, 0);
                say("call " + runCaller(caller, service, path, folder));
            }
            say("done");
            return 0;
        }
        std::free(event);
    }
}
