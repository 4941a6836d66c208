// A session manager for the end-to-end tests: the manager's side of the X session management
// protocol, through libSM, with no desktop of its own. It reads one command a line on standard
// input and tells what its clients do, one event a line on standard output:
//
//   listening <network id>              once clients may connect: their SESSION_MANAGER
//   registered <client id> <previous id, or ->
//   prop <name> <value in hex>...       a property a client set
//   interact-request                    granted at once
//   interact-done <cancel shutdown: 0|1>   a cancel is answered with ShutdownCancelled
//   save-done <success: 0|1>
//   closed                              a client ended its connection
//   lost                                a client's connection broke without that
//
// Commands: `save <global|local|both> <shutdown: 0|1> <none|errors|any>`, `die`; they go to the
// client registered last. A new client gets at once the save the protocol has a manager send
// after registering it: local, no shutdown, no interaction. It ends at the end of its input.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// libICE's own: ksmserver and gnome-session call it too, to take no connections from the network.
extern "C" int _IceTransNoListen(const char* protocol);

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "xsmp_manager: %s\n", what.c_str());
    std::exit(1);
}

// The client registered last; commands go to it.
SmsConn Current = nullptr;
// Whether the last save it was sent ends the session: a checkpoint is completed when it is done.
bool ShuttingDown = false;
// Connections accepted and not yet closed.
std::vector<IceConn> Connections;

void Forget(IceConn ice) {
    Connections.erase(std::remove(Connections.begin(), Connections.end(), ice), Connections.end());
}

std::string Hex(const SmPropValue& value) {
    std::string out;
    char digits[3];
    for (int i = 0; i < value.length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char*>(value.value)[i]);
        out += digits;
    }
    return out;
}

void Save(SmsConn c, int type, bool shutdown, int interact) {
    ShuttingDown = shutdown;
    SmsSaveYourself(c, type, shutdown, interact, False);
}

Status RegisterClient(SmsConn c, SmPointer, char* previous) {
    char* id = previous != nullptr ? previous : SmsGenerateClientID(c);
    if (id == nullptr) return 0;
    Say(std::string("registered ") + id + " " + (previous != nullptr ? previous : "-"));
    const Status status = SmsRegisterClientReply(c, id);
    free(id);
    Current = c;
    if (previous == nullptr) Save(c, SmSaveLocal, false, SmInteractStyleNone);
    return status;
}

void InteractRequest(SmsConn c, SmPointer, int) {
    Say("interact-request");
    SmsInteract(c);
}

void InteractDone(SmsConn c, SmPointer, Bool cancelShutdown) {
    Say("interact-done " + std::to_string(cancelShutdown != 0));
    if (cancelShutdown) SmsShutdownCancelled(c);
}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void SaveYourselfPhase2Request(SmsConn c, SmPointer) {
    SmsSaveYourselfPhase2(c);
}

void SaveYourselfDone(SmsConn c, SmPointer, Bool success) {
    Say("save-done " + std::to_string(success != 0));
    if (!ShuttingDown) SmsSaveComplete(c);
}

void CloseConnection(SmsConn c, SmPointer, int count, char** reasons) {
    Say("closed");
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(c);
    if (c == Current) Current = nullptr;
    SmsCleanUp(c);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    Forget(ice);
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) {
        std::string line = std::string("prop ") + props[i]->name;
        for (int v = 0; v < props[i]->num_vals; ++v) line += " " + Hex(props[i]->vals[v]);
        Say(line);
        SmFreeProperty(props[i]);
    }
    free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) free(names[i]);
    free(names);
}

void GetProperties(SmsConn c, SmPointer) {
    SmsReturnProperties(c, 0, nullptr);
}

Status NewClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    *cb = {};
    cb->register_client.callback = RegisterClient;
    cb->interact_request.callback = InteractRequest;
    cb->interact_done.callback = InteractDone;
    cb->save_yourself_request.callback = SaveYourselfRequest;
    cb->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    cb->save_yourself_done.callback = SaveYourselfDone;
    cb->close_connection.callback = CloseConnection;
    cb->set_properties.callback = SetProperties;
    cb->delete_properties.callback = DeleteProperties;
    cb->get_properties.callback = GetProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

// No authentication data is set up: only a client on this machine gets in.
Bool LocalOnly(char* host) {
    return std::strncmp(host, "local/", 6) == 0;
}

// A broken connection is one client's end, not the manager's (libICE's default exits).
void IgnoreIoError(IceConn) {}

void Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) return;
    if (Current == nullptr) Fail("no client for: " + line);
    if (verb == "die") return SmsDie(Current);
    static const std::map<std::string, int> types = {
        {"global", SmSaveGlobal}, {"local", SmSaveLocal}, {"both", SmSaveBoth}};
    static const std::map<std::string, int> styles = {{"none", SmInteractStyleNone},
                                                      {"errors", SmInteractStyleErrors},
                                                      {"any", SmInteractStyleAny}};
    std::string type, style;
    int shutdown = -1;
    words >> type >> shutdown >> style;
    if (verb != "save" || !types.contains(type) || !styles.contains(style) || shutdown < 0)
        Fail("unknown command: " + line);
    Save(Current, types.at(type), shutdown != 0, styles.at(style));
}

} // namespace

int main() {
    char error[256] = "";
    _IceTransNoListen("tcp");
    if (!SmsInitialize("vorlin-e2e", "1", NewClient, nullptr, LocalOnly, sizeof error, error))
        Fail(error);
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) Fail(error);
    IceSetIOErrorHandler(IgnoreIoError);
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], LocalOnly);
    char* ids = IceComposeNetworkIdList(count, listeners);
    Say(std::string("listening ") + ids);
    free(ids);

    std::string input;
    for (;;) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn ice : Connections) fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) Fail("poll failed");

        for (int i = 0; i < count; ++i) {
            if (fds[1 + i].revents == 0) continue;
            IceAcceptStatus status;
            if (IceConn ice = IceAcceptConnection(listeners[i], &status); ice != nullptr)
                Connections.push_back(ice);
        }
        // Dispatching may close connections: each is looked up again.
        const std::vector<IceConn> polled = Connections;
        for (size_t i = 0; i < polled.size(); ++i) {
            if (fds[1 + count + i].revents == 0) continue;
            IceConn ice = polled[i];
            if (std::find(Connections.begin(), Connections.end(), ice) == Connections.end())
                continue;
            switch (IceProcessMessages(ice, nullptr, nullptr)) {
            case IceProcessMessagesSuccess:
                break;
            case IceProcessMessagesIOError:
                Say("lost");
                if (Current != nullptr && SmsGetIceConnection(Current) == ice) {
                    SmsCleanUp(Current);
                    Current = nullptr;
                }
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                Forget(ice);
                break;
            case IceProcessMessagesConnectionClosed:
                Forget(ice);
                break;
            }
        }

        if (fds[0].revents == 0) continue;
        char chunk[256];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) return 0;
        input.append(chunk, size_t(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
            Command(input.substr(0, end));
    }
}
