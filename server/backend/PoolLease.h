#pragma once

// A connection taken from a store's pool, handed back (`Store::Give`) when the lease goes.
// Move-only: exactly one lease gives a connection back.
template <class Store, class Connection>
class PoolLease {
 public:
  PoolLease(Store& store, Connection* connection) : store_(store), connection_(connection) {}
  ~PoolLease() {
    if (connection_) store_.Give(connection_);
  }
  PoolLease(PoolLease&& other) noexcept : store_(other.store_), connection_(other.connection_) {
    other.connection_ = nullptr;
  }
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;
  PoolLease& operator=(PoolLease&&) = delete;
  Connection& operator*() const { return *connection_; }

 private:
  Store& store_;
  Connection* connection_;
};
