/*
 * Binds the Sleuth Kit's functions at run time and keeps the outcome, function table or failure
 * text, in one static object. The first call of either public function runs the load and later
 * calls read the same result, so their order is free. One missing symbol withholds the whole
 * table.
 */
#include "diskimage/tsk_library.h"

#include <dlfcn.h>

namespace qel {

namespace {

struct Loaded {
  // Partly filled when a later lookup fails, so Ready, not a non-null pointer, tells whether the
  // table may be used.
  TskFunctions Functions{};
  bool Ready = false;
  std::string Failure;
};

// Each function by its name; false, with the loader's reason, for the first one missing.
template <typename Function>
bool Find(void* library, const char* name, Function& function, std::string& failure) {
  // The cast takes its type from the field passed in, so the compiler cannot notice a name paired
  // with the wrong field.
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function != nullptr) return true;
  failure = std::string(QEL_TSK_LIBRARY) + " lacks " + name;
  return false;
}

Loaded Load() {
  Loaded loaded;
  // Never closed: its functions serve the rest of the run.
  void* library = dlopen(QEL_TSK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() clears its message when read, so one result serves both the test and the text.
    const char* reason = dlerror();
    loaded.Failure = std::string(QEL_TSK_LIBRARY) + " cannot be loaded" +
                     (reason != nullptr ? std::string(": ") + reason : std::string());
    return loaded;
  }
  TskFunctions& f = loaded.Functions;
  std::string& why = loaded.Failure;
  // The chain stops at the first failure, so the reason names that symbol: without tsk_vs_open,
  // tsk_vs_close is never looked up.
  loaded.Ready =
      Find(library, "tsk_error_get", f.ErrorGet, why) &&
      Find(library, "tsk_error_reset", f.ErrorReset, why) &&
      Find(library, "tsk_img_open_external", f.ImgOpenExternal, why) &&
      Find(library, "tsk_img_close", f.ImgClose, why) &&
      Find(library, "tsk_vs_open", f.VsOpen, why) && Find(library, "tsk_vs_close", f.VsClose, why) &&
      Find(library, "tsk_vs_part_get", f.VsPartGet, why) &&
      Find(library, "tsk_fs_open_img", f.FsOpenImg, why) &&
      Find(library, "tsk_fs_close", f.FsClose, why) &&
      Find(library, "tsk_fs_dir_open_meta", f.FsDirOpenMeta, why) &&
      Find(library, "tsk_fs_dir_getsize", f.FsDirGetsize, why) &&
      Find(library, "tsk_fs_dir_get", f.FsDirGet, why) &&
      Find(library, "tsk_fs_dir_close", f.FsDirClose, why) &&
      Find(library, "tsk_fs_file_open_meta", f.FsFileOpenMeta, why) &&
      Find(library, "tsk_fs_file_attr_get", f.FsFileAttrGet, why) &&
      Find(library, "tsk_fs_file_read", f.FsFileRead, why) &&
      Find(library, "tsk_fs_file_close", f.FsFileClose, why) &&
      Find(library, "hfs_cat_traverse", f.HfsCatTraverse, why);
  return loaded;
}

const Loaded& Library() {
  static const Loaded loaded = Load();  // once, whichever thread comes first
  return loaded;
}

}  // namespace

const TskFunctions* LoadTsk() { return Library().Ready ? &Library().Functions : nullptr; }

// Empty after a successful load.
const std::string& TskLoadFailure() { return Library().Failure; }

}  // namespace qel
