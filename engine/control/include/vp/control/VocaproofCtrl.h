#pragma once
// CVocaproofCtrl: the speaker-verification engine object.
//
// Usage from C++ (the same methods are reachable by name or DISPID through the
// component layer, ProgID "VOCAPROOF.VocaproofCtrl.1"):
//
//   auto ctrl = std::make_shared<CVocaproofCtrl>();
//   ctrl->Advise(my_sink);                      // receives ProgressTrain / ProgressEval
//   ctrl->SetPath("/srv/voices");               // stored as "/srv/voices/"
//   long r = ctrl->AddTrain("alice", "/tmp/alice1.wav");   // 1, 0 or -1
//   double score = ctrl->DoEval("alice", "/tmp/probe.wav"); // percent, or 0.0 / -1.0
//   ctrl->SaveConfig("/srv/voices/users.xml");
//
// Every method runs synchronously on the calling thread, never throws and
// reports every outcome through its result. Events are delivered to the
// connected sinks on the calling thread while the method runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vp/registry/UserEntry.h"
#include "vp/platform/connection_point.h"

namespace pugi {
class xml_document;
}

// Outgoing event interface _DVocaproofEvents (DISPIDs 1 and 2).
class IVocaproofEvents {
 public:
  virtual ~IVocaproofEvents() = default;
  // value: percent done.
  virtual void ProgressTrain(long value) = 0;
  virtual void ProgressEval(long value) = 0;
};

// Dual interface of the dispatch interface _DVocaproof: the seven methods with
// their DISPIDs, then two that explain the last DoEval. Strings are UTF-8.
class IVocaproof {
 public:
  virtual ~IVocaproof() = default;
  virtual long AddTrain(const std::string& user_id, const std::string& wave_file) = 0;       // DISPID 2
  virtual double DoEval(const std::string& user_id, const std::string& wave_file) = 0;       // DISPID 3
  virtual long SetPath(const std::string& path) = 0;                                          // DISPID 4
  virtual long RemoveTrain(const std::string& user_id, const std::string& train_file) = 0;   // DISPID 5
  virtual long RemoveUser(const std::string& user_id) = 0;                                    // DISPID 6
  virtual long SaveConfig(const std::string& filename) = 0;                                   // DISPID 7
  virtual long LoadConfig(const std::string& filename) = 0;                                   // DISPID 8
  virtual double LastVarianceSimilarity() = 0;                                                // DISPID 9
  virtual double LastTrajectorySimilarity() = 0;                                              // DISPID 10
};

class CVocaproofCtrl final : public IVocaproof {
 public:
  using Cookie = vp::ConnectionPoint<IVocaproofEvents>::Cookie;

  // Working path: <system directory>/Vocaproof/; empty registry; nothing read from disk.
  CVocaproofCtrl();
  ~CVocaproofCtrl() override;
  CVocaproofCtrl(const CVocaproofCtrl&) = delete;
  CVocaproofCtrl& operator=(const CVocaproofCtrl&) = delete;

  // 1 enrolled; 0 empty argument, failure or not similar enough; -1 already enrolled.
  long AddTrain(const std::string& user_id, const std::string& wave_file) override;
  // The verification score; 0.0 empty argument, unknown user or failure; -1.0 already enrolled.
  double DoEval(const std::string& user_id, const std::string& wave_file) override;
  // Stores path, appending "/" when it does not end with one ("" becomes "/").
  // Checks and creates nothing; the registry keeps its stored paths. 1; 0 only
  // when memory runs out, and the path then stays as it was.
  long SetPath(const std::string& path) override;
  // train_file is the stored model-file path. 1 removed, 0 otherwise.
  long RemoveTrain(const std::string& user_id, const std::string& train_file) override;
  // Removes the first entry with that identifier. 1 removed, 0 otherwise.
  long RemoveUser(const std::string& user_id) override;
  // 1 the whole registry was written to filename, 0 otherwise (the file is then
  // unchanged; no folder is created). Only a regular file we may write or a new
  // name is written; through a symbolic link, the file at the end of the chain
  // is replaced and the link kept. 0 for anything else (folder, FIFO, device,
  // socket, read-only file) and for a registry text that XML 1.0 cannot carry
  // (see BuildConfigDocument). The registry is never changed.
  long SaveConfig(const std::string& filename) override;
  // 1 the whole file was read and appended to the registry, 0 otherwise: a file
  // that is missing, larger than vp::kMaxConfigFileBytes (16 MiB), or not
  // well-formed (or has a DOCTYPE) adds nothing; at a malformed "User" the
  // users before it stay appended.
  long LoadConfig(const std::string& filename) override;
  // V and T of the score the last DoEval returned (score = (5 * V + T) / 6),
  // in percent; -1.0 when it returned no score (0.0 or -1.0) or none has run.
  // A caller that explains a score reads them here rather than computing
  // them again from the files.
  double LastVarianceSimilarity() override;
  double LastTrajectorySimilarity() override;

  // Connection point of _DVocaproofEvents.
  Cookie Advise(std::shared_ptr<IVocaproofEvents> sink) { return m_events.Advise(std::move(sink)); }
  bool Unadvise(Cookie cookie) { return m_events.Unadvise(cookie); }

  const std::string& Path() const { return m_strPath; }
  const vp::UserRegistry& Users() const { return m_users; }

 private:
  void FireProgressTrain(long value) { m_events.Fire(&IVocaproofEvents::ProgressTrain, value); }
  void FireProgressEval(long value) { m_events.Fire(&IVocaproofEvents::ProgressEval, value); }

  std::string m_strPath;
  vp::UserRegistry m_users;
  struct ScoreParts {
    double variance;
    double trajectory;
  };
  std::optional<ScoreParts> m_lastParts;  // of the last DoEval that gave a score
  std::unique_ptr<pugi::xml_document> m_pXmlDoc;
  vp::ConnectionPoint<IVocaproofEvents> m_events;
};
