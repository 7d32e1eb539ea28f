#pragma once
// Lets components watch the list of all records of one kind. A change reported
// while the reporting thread's write transaction is open reaches the observers
// after that transaction commits, and never when it is rolled back; any other
// change reaches them at once.

#include <memory>
#include <mutex>
#include <set>

#include "Library/Database/Database.h"
#include "Library/Database/DatabaseCallback.h"

template <class T>
class ListObserver
{
public:
  virtual ~ListObserver() = default;
  virtual void onAdd(const std::shared_ptr<T>& record) = 0;
  virtual void onRemove(const std::shared_ptr<T>& record) = 0;
  virtual void onUpdate(const std::shared_ptr<T>& record) = 0;
};

template <class T>
class ListObservable
{
public:
  enum Operation
  {
    OP_ADD = 0,
    OP_REMOVE = 1,
    OP_UPDATE = 2
  };

  typedef std::shared_ptr<ListObserver<T>> ObserverPtr;

  class Notification : public DatabaseCallback
  {
  public:
    Notification(Operation op, const ObserverPtr& obs, const std::shared_ptr<T>& record)
      : operation(op), observer(obs), observable(record)
    {
    }

    void execute() override { Deliver(operation, observer, observable); }

    Operation operation;
    ObserverPtr observer;
    std::shared_ptr<T> observable;
  };

  void notifyAdd(const Database& db, const std::shared_ptr<T>& obj) { notify(OP_ADD, db, obj); }
  void notifyRemove(const Database& db, const std::shared_ptr<T>& obj) { notify(OP_REMOVE, db, obj); }
  void notifyUpdate(const Database& db, const std::shared_ptr<T>& obj) { notify(OP_UPDATE, db, obj); }

  // Registering an observer twice keeps one entry.
  void registerObserver(const ObserverPtr& observer)
  {
    std::lock_guard<std::mutex> lock(m_observerLock);
    m_observers.insert(observer);
  }
  void deregisterObserver(const ObserverPtr& observer)
  {
    std::lock_guard<std::mutex> lock(m_observerLock);
    m_observers.erase(observer);
  }

private:
  static void Deliver(Operation op, const ObserverPtr& observer, const std::shared_ptr<T>& record)
  {
    switch (op)
    {
    case OP_ADD: observer->onAdd(record); break;
    case OP_REMOVE: observer->onRemove(record); break;
    case OP_UPDATE: observer->onUpdate(record); break;
    }
  }

  void notify(Operation op, const Database& db, const std::shared_ptr<T>& obj)
  {
    // A copy, so that hooks may register, deregister or report without the lock.
    std::set<ObserverPtr> observers;
    {
      std::lock_guard<std::mutex> lock(m_observerLock);
      observers = m_observers;
    }
    for (const auto& observer : observers)
    {
      if (db.isInsideTransaction())
        db.callAfterCommit(std::make_shared<Notification>(op, observer, obj));
      else
        Deliver(op, observer, obj);
    }
  }

  std::set<ObserverPtr> m_observers;
  std::mutex m_observerLock;
};
