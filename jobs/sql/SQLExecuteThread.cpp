/*
 * Runs one statement on a worker thread with a connection of its own and collects the server's
 * messages and errors for the owner. Start launches a thread that runs Execute and then sets
 * finished_. The destructor shuts the connection down if the run is still going, then joins.
 * Results are written by the worker and read by the owner, so every access goes through
 * resultMutex_.
 */
#include "jobs/sql/SQLExecuteThread.h"

#include <stdexcept>

#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlError.h"

namespace jobs {

TSQLExecuteThread::TSQLExecuteThread(const TConnectionProperties& connection, bool executeOnly)
    : connection_(connection), query_(connection_), executeOnly_(executeOnly) {
  query_.SetCommandTimeout(0);
  // The handler is called on the worker thread while the statement runs, so it appends under the
  // same mutex the readers take.
  connection_.SetInfoMessageHandler([this](const SqlMessage& message) { InfoMessage(message); });
}

TSQLExecuteThread::~TSQLExecuteThread() {
  if (thread_.joinable()) {
    // Shutting the connection down first lets the join end without waiting for a long statement.
    if (!finished_) connection_.Shutdown();
    thread_.join();
  }
}

void TSQLExecuteThread::Start() {
  // Checking finished_ also refuses a restart after a thread has run and been joined.
  if (thread_.joinable() || finished_) throw std::logic_error(std::string(sqltexts::kThreadAlreadyStarted));
  thread_ = std::thread([this] {
    Execute();
    finished_ = true;
  });
}

void TSQLExecuteThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TSQLExecuteThread::Execute() {
  {
    // Results are reset before each run, so nothing from an earlier run remains.
    std::lock_guard lock(resultMutex_);
    messages_.clear();
    succeeded_ = true;
    errorNumbers_.clear();
  }
  try {
    query_.Close();
    if (executeOnly_) {
      query_.Execute();
    } else {
      query_.Open();
    }
  } catch (const SqlError& e) {
    std::lock_guard lock(resultMutex_);
    // The error text replaces any INFO messages collected before the failure.
    messages_ = e.what();
    succeeded_ = false;
    for (const SqlMessage& error : e.errors()) errorNumbers_.push_back(error.number);
  } catch (const std::exception& e) {
    // A failure that is not an SqlError leaves errorNumbers_ empty.
    std::lock_guard lock(resultMutex_);
    messages_ = e.what();
    succeeded_ = false;
  }
}

void TSQLExecuteThread::InfoMessage(const SqlMessage& message) {
  std::lock_guard lock(resultMutex_);
  messages_ += message.text + "\r\n";
}

std::string TSQLExecuteThread::Messages() const {
  std::lock_guard lock(resultMutex_);
  return messages_;
}

bool TSQLExecuteThread::Succeeded() const {
  std::lock_guard lock(resultMutex_);
  return succeeded_;
}

std::vector<int> TSQLExecuteThread::ErrorNumbers() const {
  std::lock_guard lock(resultMutex_);
  return errorNumbers_;
}

// query_ is built on connection_, which is declared before it and so already exists.
TSQLExecuteObject::TSQLExecuteObject(const TConnectionProperties& connection) : query_(connection_) {
  ApplyConnection(connection, connection_, false);
  query_.SetCommandTimeout(connection.ExecutionTimeOut);
}

}  // namespace jobs
