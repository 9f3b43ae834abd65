// Delivery of encoded jobs to the CUPS queues of the server machine.
//
// A printer name from the settings or the database is resolved to a queue by the queue's name
// (without regard to case) or else by its description, which may hold any name a venue uses.
// There is no fallback to a default printer. Every call opens its own connection to the CUPS
// server (CUPS_SERVER, client.conf, or the local socket), so sessions print in parallel.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document.h"
#include "encoder.h"

namespace report {

struct PrintError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PrinterQueue {
  std::string name;
  std::string description;
  PrinterCodePage codePage;  // from the queue's options pos-encoding and pos-codepage
};

struct DeliveryLimits {
  // How long a sent job is watched. A job still queued or printing after that is accepted.
  std::chrono::milliseconds watch{3000};
};

// Throws PrintError when no queue (or more than one by description) answers to the name, or
// when the CUPS server cannot be asked.
PrinterQueue ResolvePrinter(std::string_view printerName);

// Sends the bytes as one application/octet-stream job and watches its state. Returns the job id.
// Throws PrintError when the queue refuses the job, or the job is stopped, aborted or cancelled
// (the message carries the printer's state message). A job found waiting on a stopped printer
// is cancelled before the error is reported, so an error always means nothing will print.
int SendJob(const PrinterQueue& queue, std::string_view title, std::string_view bytes,
            const DeliveryLimits& limits = {});

// Resolves the printer, encodes the document for it (ESC/POS) and sends it.
int PrintDocument(std::string_view printerName, const Document& doc, std::string_view title,
                  const DeliveryLimits& limits = {});

}  // namespace report
