#pragma once

#include <cstdint>
#include <pthread.h>
#include <string>

struct _KYV_MESSAGE_PACKET;

// The request server for the command-line client: one thread serves the
// request pipe, raises the test event a request names or forwards its JSON
// event to the RMC, and answers on the client's reply pipe.
class KYVServer
{
public:
    // Starts the server thread; a failure is logged and leaves the daemon
    // without a request server.
    static void initializeKYVServer();
    // Wakes the thread through its stop pipe and waits for it to end, for
    // kyvManagerStopLimitSeconds at the most: a thread held longer (in a
    // test event that waits for a manager) is logged and left running, and
    // the result is false. Safe when the server was never started.
    static bool stopKYVServer();

    static pthread_t thread;
};

// The server thread's body; the argument is not used.
void* startTestEventServer(void* unused);

// Raises the test event that a test-event request names. False when the id
// is not a test event ("Invalid eventId." on standard output) or the event
// did not reach the RMC.
bool sendTestEventWithEventId(char* payload);

// Raises the daemon's own test event, which lists the enabled and the
// operational resource types. True when it reached the RMC.
bool generateTestEvent(int eventId);

// Writes a reply with the status to the client's reply pipe; a client that
// is not there is given up after a few seconds.
void sendResponseToClient(int clientPid, int status);

// Offered with the server, called by nothing in the daemon.
bool jsonValidate(char* text);
int sendToRMC(char* text);

// One request as the server handles it: the status it answers.
int handleClientRequest(const _KYV_MESSAGE_PACKET& request);

// The pieces of request handling that only read text, for tests and fuzzing.
struct kyvTestEventRequest
{
    int eventId;
    std::string location;
};
// "ID" or "ID LOCATION": the id as strtol reads it (0 without digits; out of
// int range it is no id at all), the location "FFFFFFFFFFFFFFFF" when none.
kyvTestEventRequest kyvParseTestEventPayload(const std::string& payload);
// The JSON event as it goes to the RMC: an object of more than one member
// gets "Source" "KYV-CLI"; anything else goes as parsed (null when nothing
// could be read), and `valid` is false with the parser's error text.
std::string kyvStampClientJsonEvent(const std::string& payload, bool& valid, std::string& errors);
