/*
 * Finds a CUPS print queue by a printer name, encodes a document for it and sends it as one job,
 * then polls that job's state for a limited time. ResolvePrinter asks the server for every queue
 * with its name, description and two code-page attributes, then matches the wanted name against
 * names first and descriptions second. SendJob creates the job, streams the bytes, and polls
 * Get-Job-Attributes with a growing pause until the job completes, fails or the watch time runs
 * out. PrintDocument chains both with EncodeEscPos. Each public call opens its own connection, and
 * the deleters below release it on every exit path, including throws.
 */
#include "delivery.h"

#include <cups/cups.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace report {

namespace {

// Deleters for the two CUPS handle types, so Http and Ipp free their handle when they leave scope.
struct HttpClose {
  void operator()(http_t* h) const { httpClose(h); }
};
struct IppDelete {
  void operator()(ipp_t* i) const { ippDelete(i); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// Server and encryption come from the CUPS client defaults; the connection blocks and waits up to
// 30000 ms. A failed connect throws PrintError naming the server.
Http Connect() {
  const char* server = cupsServer();
  http_t* h = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!h) throw PrintError(std::string("cannot connect to the print server ") + server);
  return Http(h);
}

// Builds the printer-uri that job status requests need. HTTP_URI_CODING_ALL percent-encodes the
// queue name inside the path.
std::string PrinterUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  return uri;
}

// Reads only the first value of an attribute: integers and enums become decimal text, anything
// else goes through ippGetString. A missing attribute or a null string gives "".
std::string AttrText(ipp_attribute_t* a) {
  if (!a) return {};
  switch (ippGetValueTag(a)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      return std::to_string(ippGetInteger(a, 0));
    default: {
      const char* s = ippGetString(a, 0, nullptr);
      return s ? s : "";
    }
  }
}

struct Found {
  std::string name, info, encoding, codepage;
};

// Sends one CUPS-Get-Printers request for just the four attributes the resolver needs. The reply
// holds one printer group per queue, and groups are separated by attributes without a name.
std::vector<Found> ListQueues(http_t* http) {
  static const char* const wanted[] = {"printer-name", "printer-info", "pos-encoding-default", "pos-codepage-default"};
  ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(wanted)), nullptr, wanted);
  // cupsDoRequest frees req itself, so only the response is wrapped.
  Ipp resp(cupsDoRequest(http, req, "/"));
  // A server without any queue answers "not found".
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return {};
  // Any status above the successful range counts as a failure, as does a missing response.
  if (!resp || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
    throw PrintError(std::string("cannot list the print queues: ") + cupsLastErrorString());
  std::vector<Found> out;
  Found cur;
  bool any = false;
  // Closes the current group. A group without a printer-name is dropped, and cur is reset for the
  // next one.
  auto flush = [&] {
    if (any && !cur.name.empty()) out.push_back(cur);
    cur = Found{};
    any = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(resp.get()); a; a = ippNextAttribute(resp.get())) {
    const char* n = ippGetName(a);
    // A nameless attribute is the separator between two printer groups.
    if (!n) {
      flush();
      continue;
    }
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
    any = true;
    std::string_view name = n;
    if (name == "printer-name") cur.name = AttrText(a);
    else if (name == "printer-info") cur.info = AttrText(a);
    else if (name == "pos-encoding-default") cur.encoding = AttrText(a);
    else if (name == "pos-codepage-default") cur.codepage = AttrText(a);
  }
  // The last group has no separator after it, so it is flushed here.
  flush();
  return out;
}

// Turns raw attributes into a PrinterQueue. An empty or blank pos-encoding keeps PrinterCodePage's
// default encoding. pos-codepage must be an integer in 0..255: " 17 " becomes 17, while "300" or
// "x" throws PrintError naming the queue.
PrinterQueue ToQueue(const Found& f) {
  PrinterQueue q;
  q.name = f.name;
  q.description = f.info;
  std::string enc = rtl::Trim(f.encoding);
  if (!enc.empty()) q.codePage.encoding = enc;
  std::string cp = rtl::Trim(f.codepage);
  if (!cp.empty()) {
    int64_t n = 0;
    if (!rtl::TryStrToInt(cp, n) || n < 0 || n > 255)
      throw PrintError("queue " + f.name + ": pos-codepage \"" + cp + "\" is not a code page number 0..255");
    q.codePage.number = static_cast<int>(n);
  }
  return q;
}

// Venues name printers in Latin or Cyrillic and type them in either case: fold both.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    // ASCII capitals are lowered by adding 32, so "KITCHEN" and "Kitchen" both become "kitchen".
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (i + 1 < out.size()) {
      auto d = static_cast<unsigned char>(out[i + 1]);
      if (c == 0xD0 && d >= 0x80 && d <= 0x8F) {  // Ѐ..Џ
        out[i] = '\xD1', out[i + 1] = static_cast<char>(d + 0x10);
      } else if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {  // А..П
        out[i + 1] = static_cast<char>(d + 0x20);
      } else if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {  // Р..Я
        out[i] = '\xD1', out[i + 1] = static_cast<char>(d - 0x20);
      } else if (c == 0xD2 && d == 0x90) {  // Ґ
        out[i + 1] = '\x91';
      }
      // A lead byte of 0xC0 or above also consumes the byte after it, so that byte is never taken
      // as the start of another pair.
      if (c >= 0xC0) ++i;
    }
  }
  return out;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// Exact matches on the queue name, after folding, win over any description match, and the first
// name match is returned. Only when no name matches are the descriptions searched, and there the
// match must be unique.
PrinterQueue ResolvePrinter(std::string_view printerName) {
  if (printerName.empty()) throw PrintError("no printer name given");
  Http http = Connect();
  std::vector<Found> queues = ListQueues(http.get());
  const std::string wanted = Fold(printerName);
  for (const auto& q : queues)
    if (Fold(q.name) == wanted) return ToQueue(q);
  // A second queue with the same folded description is an error naming both queues, rather than a
  // silent first pick.
  const Found* match = nullptr;
  for (const auto& q : queues) {
    if (Fold(q.info) != wanted) continue;
    if (match)
      throw PrintError("printer " + Quoted(printerName) + " is the description of more than one queue (" +
                       match->name + ", " + q.name + ")");
    match = &q;
  }
  if (!match) throw PrintError("printer " + Quoted(printerName) + " matches no print queue");
  return ToQueue(*match);
}

// Creates the job, sends the whole byte string as a single document and closes it. It then watches
// the job until limits.watch expires, so a quick failure is reported to the caller instead of
// being lost.
int SendJob(const PrinterQueue& queue, std::string_view title, std::string_view bytes, const DeliveryLimits& limits) {
  Http http = Connect();
  std::string t(title);
  std::string where = "printer queue " + queue.name;
  int id = cupsCreateJob(http.get(), queue.name.c_str(), t.c_str(), 0, nullptr);
  if (id <= 0) throw PrintError(where + " refused the job: " + cupsLastErrorString());
  // The three calls short-circuit. On the first failure the job that was already created is
  // cancelled, so no partial job stays queued.
  if (cupsStartDocument(http.get(), queue.name.c_str(), id, t.c_str(), "application/octet-stream", 1) !=
          HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(http.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE ||
      cupsFinishDocument(http.get(), queue.name.c_str()) != IPP_STATUS_OK) {
    // The error text is captured before cupsCancelJob2, which would otherwise replace the last
    // error.
    std::string why = cupsLastErrorString();
    cupsCancelJob2(http.get(), queue.name.c_str(), id, 0);
    throw PrintError(where + " did not take job " + std::to_string(id) + ": " + why);
  }

  const std::string uri = PrinterUri(queue.name);
  auto deadline = std::chrono::steady_clock::now() + limits.watch;
  // The pause doubles after each poll and is capped at 200 ms: 10, 20, 40, 80, 160, 200, 200 … ms.
  std::chrono::milliseconds pause{10};
  for (;;) {
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    Ipp resp(cupsDoRequest(http.get(), req, "/"));
    if (!resp || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
      throw PrintError(where + ": the state of job " + std::to_string(id) + " is unknown: " + cupsLastErrorString());
    ipp_attribute_t* st = ippFindAttribute(resp.get(), "job-state", IPP_TAG_ENUM);
    // A reply without job-state is treated as pending, so polling simply goes on.
    auto state = static_cast<ipp_jstate_t>(st ? ippGetInteger(st, 0) : IPP_JSTATE_PENDING);
    std::string message = AttrText(ippFindAttribute(resp.get(), "job-printer-state-message", IPP_TAG_ZERO));
    bool printerStopped = false;
    // A job may still be pending while its printer is stopped. The printer-stopped reason makes
    // that case fail as well.
    if (ipp_attribute_t* r = ippFindAttribute(resp.get(), "job-state-reasons", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(r); ++i)
        if (std::string_view(ippGetString(r, i, nullptr)) == "printer-stopped") printerStopped = true;

    if (state == IPP_JSTATE_COMPLETED) return id;
    if (state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED ||
        printerStopped) {
      const char* what = state == IPP_JSTATE_ABORTED    ? "aborted"
                         : state == IPP_JSTATE_CANCELED ? "cancelled"
                                                        : "stopped";
      // Aborted and cancelled jobs are already final. A stopped job, or one waiting on a stopped
      // printer, is cancelled here before the error is thrown.
      if (state != IPP_JSTATE_ABORTED && state != IPP_JSTATE_CANCELED)
        cupsCancelJob2(http.get(), queue.name.c_str(), id, 0);
      throw PrintError(where + ": job " + std::to_string(id) + " " + what +
                       (message.empty() ? std::string() : ": " + message));
    }
    auto now = std::chrono::steady_clock::now();
    // Running out of watch time is not an error: the job id is returned as accepted.
    if (now >= deadline) return id;  // still queued or printing
    // The sleep is cut to the time left, so the last poll happens at the deadline rather than
    // after it.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{200});
  }
}

int PrintDocument(std::string_view printerName, const Document& doc, std::string_view title,
                  const DeliveryLimits& limits) {
  PrinterQueue q = ResolvePrinter(printerName);
  std::string bytes;
  // An encoding failure, such as an encoding name iconv does not know, is rethrown as PrintError
  // with the queue name attached.
  try {
    bytes = EncodeEscPos(doc, q.codePage);
  } catch (const std::runtime_error& e) {
    throw PrintError("printer queue " + q.name + ": " + e.what());
  }
  return SendJob(q, title, bytes, limits);
}

}  // namespace report
