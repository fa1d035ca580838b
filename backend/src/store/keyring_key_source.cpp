/*
 * Keeps the master key as a libsecret item, behind lookup and store calls that block for a bounded
 * time. Each call checks for a session bus, starts a Deadline whose GCancellable goes into the
 * service calls that follow, opens the service and then searches or creates. Search results go
 * through read_items, which picks one item and decodes it. Failed lookups end as unavailable and
 * failed stores as an Error, so the caller can tell a keyring without the key from one that gave
 * no answer.
 */
#include "store/keyring_key_source.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "base/base64.h"
#include "platform/paths.h"

namespace velmora {
namespace {

const SecretSchema* master_key_schema() {
  // SECRET_SCHEMA_DONT_MATCH_NAME makes searches go by the attributes alone, so the schema name of
  // an item plays no part. The entry with the null name ends the attribute list.
  static const SecretSchema kSchema = {
      "com.velmora.app.MasterKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Cancels its GCancellable when the time limit passes, so no keyring call hangs the program.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // The predicate covers a destructor that sets done_ before this thread starts to wait.
      // wait_for gives false only when the limit passes with done_ still false, and then the call
      // in progress is cancelled.
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    // The watcher may be about to cancel the object, so it has to end before the reference is
    // dropped.
    watcher_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Started in the constructor body, when the mutex, condition variable and flag it uses already
  // exist.
  std::thread watcher_;
};

struct Unref {
  void operator()(gpointer object) const { if (object) g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, Unref>;

// The table is made without destroy functions: it holds the given pointers and neither copies nor
// frees the strings.
struct Attributes {
  Attributes() : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("app"), const_cast<char*>(kAppIdentifier));
    g_hash_table_insert(table, const_cast<char*>("purpose"), const_cast<char*>("master-key"));
  }
  ~Attributes() { g_hash_table_unref(table); }
  GHashTable* table;
};

bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

GObjectPtr<SecretService> open_service(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  // The cause is dropped here; callers see a failure only as a null service.
  if (error) g_error_free(error);
  return GObjectPtr<SecretService>(service);
}

// The default collection when it is unlocked: new items go there without any unlock prompt.
GObjectPtr<SecretCollection> unlocked_default_collection(SecretService* service, GCancellable* cancellable) {
  GError* error = nullptr;
  GObjectPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
  if (error) g_error_free(error);
  // A locked collection is treated like a missing one, so callers need just one null check.
  if (collection && secret_collection_get_locked(collection.get())) collection.reset();
  return collection;
}

// The key of the oldest unlocked item, so two instances that raced to create one agree.
MasterKeySource::Lookup read_items(GList* items) {
  MasterKeySource::Lookup result;
  SecretItem* oldest = nullptr;
  bool any_locked = false;
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) {
      any_locked = true;
      continue;
    }
    // Of two unlocked items created at 100 and 250, the one from 100 wins. On equal times the
    // strict comparison keeps the one that comes first in the list.
    if (oldest == nullptr || secret_item_get_created(item) < secret_item_get_created(oldest)) oldest = item;
  }
  if (oldest == nullptr) {
    // Locked items may hold the key, so they must not count as absent: that outcome allows
    // SecretProtector::prepare to create a new one.
    result.outcome = any_locked ? MasterKeySource::Outcome::unavailable : MasterKeySource::Outcome::absent;
    return result;
  }
  SecretValue* value = secret_item_get_secret(oldest);
  const gchar* text = value ? secret_value_get_text(value) : nullptr;
  auto key = text ? base64_decode(text) : std::nullopt;
  // The text belongs to the value, so it is decoded before this reference goes.
  if (value) secret_value_unref(value);
  if (!key) return result;  // unavailable: a damaged item must not be replaced
  result.outcome = MasterKeySource::Outcome::found;
  result.key = std::move(*key);
  return result;
}

class KeyringKeySource : public MasterKeySource {
 public:
  explicit KeyringKeySource(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

  Lookup lookup() override {
    // A default Lookup is unavailable, so the early returns in this method never claim that the
    // key is absent.
    if (!has_session_bus()) return {};
    // One limit covers the whole call: with 5 s, an open that takes 3 s leaves 2 s for the search
    // and the collection check together.
    Deadline deadline(time_limit_);
    auto service = open_service(deadline.cancellable());
    if (!service) return {};
    Attributes attributes;
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        service.get(), master_key_schema(), attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        deadline.cancellable(), &error);
    if (error) {
      g_error_free(error);
      return {};
    }
    Lookup result = read_items(items);
    // read_items only borrows the items; by now the key is copied into the result.
    g_list_free_full(items, g_object_unref);
    // "Absent" only counts when a key could be stored without asking the user to unlock.
    if (result.outcome == Outcome::absent && !unlocked_default_collection(service.get(), deadline.cancellable())) {
      result.outcome = Outcome::unavailable;
    }
    return result;
  }

  Status store(const std::string& key) override {
    if (!has_session_bus()) return Error("No session bus");
    Deadline deadline(time_limit_);
    auto service = open_service(deadline.cancellable());
    if (!service) return Error("The keyring is not reachable");
    auto collection = unlocked_default_collection(service.get(), deadline.cancellable());
    if (!collection) return Error("The keyring is locked");
    Attributes attributes;
    std::string encoded = base64_encode(key);
    // Base64 carries raw key bytes, zeros included, through a null-terminated text, and -1 lets
    // libsecret measure that text.
    SecretValue* value = secret_value_new(encoded.c_str(), -1, "text/plain");
    GError* error = nullptr;
    // SECRET_ITEM_CREATE_NONE adds an item instead of replacing one with the same attributes. A
    // key that another instance has just stored therefore survives, and read_items can settle on
    // the older of the two.
    GObjectPtr<SecretItem> item(secret_item_create_sync(
        collection.get(), master_key_schema(), attributes.table, "Velmora master key", value,
        SECRET_ITEM_CREATE_NONE, deadline.cancellable(), &error));
    secret_value_unref(value);
    if (error) {
      std::string message = error->message;
      g_error_free(error);
      return Error(message);
    }
    return {};
  }

 private:
  std::chrono::milliseconds time_limit_;
};

}  // namespace

std::unique_ptr<MasterKeySource> make_keyring_key_source(std::chrono::milliseconds time_limit) {
  return std::make_unique<KeyringKeySource>(time_limit);
}

}  // namespace velmora
