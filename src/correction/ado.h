// Our stand-ins for the connection and query components: a connection that
// opens a data source through a provider on first use and stays open, and a
// query that holds one command text and executes it. The parameter-marker
// rule and the open-on-first-use behaviour: docs/correction-file.md.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace correction {

class ProviderSession;

// A failure of the database side: opening the connection or executing a statement.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ConnectMode { kUnknown, kRead, kWrite, kReadWrite, kShareDenyRead, kShareDenyWrite,
                         kShareExclusive, kShareDenyNone };

class TADOConnection {
 public:
  TADOConnection();
  ~TADOConnection();

  // Settings, as the window definition gives them.
  std::string ConnectionString;
  std::string Provider;
  bool LoginPrompt = true;
  ConnectMode Mode = ConnectMode::kUnknown;
  bool KeepConnection = true;
  int ConnectionTimeout = 15;  // seconds
  int CommandTimeout = 30;     // seconds

  bool Connected() const;
  // Opens through the provider named in ConnectionString; throws DatabaseError.
  void Open();
  void Close();
  // The open session; opens first when needed (throws DatabaseError).
  ProviderSession& Session();
  // Tells an open session that no command follows soon (a run ended).
  void Idle();
  // Every command from here to RollbackTrans is undone by it (the dry run).
  // Opens nothing: a session opened later starts inside the transaction,
  // so the commands fail or succeed just as they would without it.
  void BeginTrans();
  // Throws DatabaseError when the undo itself failed.
  void RollbackTrans();
  bool InTransaction() const { return in_transaction_; }

  // How many times an open was attempted (tests look at this).
  int open_attempts() const { return open_attempts_; }

 private:
  std::unique_ptr<ProviderSession> session_;
  int open_attempts_ = 0;
  bool in_transaction_ = false;
};

// The SQL text of a query: a list of lines (TStrings).
class TStrings {
 public:
  void Clear();
  void Add(const std::u16string& line);
  const std::vector<std::u16string>& lines() const { return lines_; }

 private:
  friend class TADOQuery;
  std::vector<std::u16string> lines_;
  class TADOQuery* owner_ = nullptr;
};

class TADOQuery {
 public:
  TADOQuery();
  TADOQuery(const TADOQuery&) = delete;  // its TStrings points back at it
  TADOQuery& operator=(const TADOQuery&) = delete;
  TADOConnection* Connection = nullptr;
  bool ParamCheck = true;
  int CommandTimeout = 30;  // seconds

  TStrings& SQL() { return sql_; }
  void Close();
  // Executes the command text; returns rows affected. Throws DatabaseError.
  long ExecSQL();

  // The command text as sent to the provider (markers replaced by '?').
  const std::u16string& CommandText() const { return command_text_; }
  // Names of the parameters found in the text, in order.
  const std::vector<std::u16string>& Parameters() const { return parameters_; }

 private:
  friend class TStrings;
  void TextChanged();
  TStrings sql_;
  std::u16string command_text_;
  std::vector<std::u16string> parameters_;
};

}  // namespace correction
