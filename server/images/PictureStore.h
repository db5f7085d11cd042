#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace server {

// Where generated pictures are kept until they expire, so that any instance of the backend
// can serve a picture another one made.
class PictureStore {
 public:
  virtual ~PictureStore() = default;
  // Keeps `png` under `id` for `lifetime`; false when it could not be kept.
  virtual bool Put(const std::string& id, const std::string& png,
                   std::chrono::milliseconds lifetime) = 0;
  // The picture under `id`, unless it has expired.
  virtual std::optional<std::string> Get(const std::string& id) = 0;
  // Removes expired pictures.
  virtual void Purge() = 0;
};

// Pictures as files "<id>.png" of one folder that every instance shares (a network file
// system works). A file's modification time is set to its expiry, so that every instance
// agrees on it whatever its own lifetime setting.
class FolderPictureStore final : public PictureStore {
 public:
  explicit FolderPictureStore(std::string folder) : folder_(std::move(folder)) {}
  // Creates the folder when it is missing; false with a reason when it cannot be had.
  bool Ready(std::string* error);

  bool Put(const std::string& id, const std::string& png,
           std::chrono::milliseconds lifetime) override;
  std::optional<std::string> Get(const std::string& id) override;
  void Purge() override;

 private:
  std::string PathOf(const std::string& id) const;
  std::string folder_;
};

}  // namespace server
