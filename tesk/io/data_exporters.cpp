/*
 * Offers, for each data output of an object, one saver per file format that can hold that output's
 * type, and writes the output's value when a saver runs. DataExporters walks the object's outputs
 * and matches each output's type against the kExportFormats table. Each match makes a DataExporter
 * bound to the object, the output name and a writer function. The exporter keeps a weak link to
 * the object and looks up the object and its value again at write time, refusing when either is
 * gone.
 */
#include "tesk/io/data_exporters.h"

#include <memory>

#include "tesk/data/shared_data.h"
#include "tesk/io/file_saver.h"
#include "tesk/io/nrrd_format.h"
#include "tesk/io/obj_format.h"
#include "tesk/io/ply_format.h"
#include "tesk/io/point_cloud_formats.h"

namespace Qorn::io {
namespace {

// Writes one data output of one object in one format.
template <class Data>
class DataExporter final : public FileSaver {
 public:
  using Writer = bool (*)(const Data&, AtomicFile&, std::string&);
  DataExporter(std::string extension, const VObject& object, std::string output, Writer writer)
      : FileSaver(std::move(extension)),
        object_(const_cast<VObject*>(&object)),
        output_(std::move(output)),
        writer_(writer) {}

 protected:
  // Nothing is fetched when the saver is made. The object, its output and the value are resolved
  // here through the caller's context, so a saver run later writes the value of that moment.
  bool Write(const Tessel::StrongPtr<ValuePool>& context, AtomicFile& file, std::string& error) override {
    auto object = object_.lock();
    if (!object || object->isRemoved()) {
      error = "the object has left the scene";
      return false;
    }
    auto parameter = object->getOutput(output_);
    auto value = parameter ? parameter->getValue(context) : Tessel::StrongPtr<VValueBase>();
    // The output must hold a shared pointer to const Data. A value of another type, or a null
    // pointer, counts as no data yet.
    auto* typed = dynamic_cast<const VTypedValueBase<std::shared_ptr<const Data>>*>(value.get());
    if (!typed || !typed->getValue()) {
      error = "'" + object->name() + "' has no data on its output '" + output_ + "' yet";
      return false;
    }
    return writer_(*typed->getValue(), file, error);
  }

 private:
  // Locked at each write. An expired or removed object makes the write fail, and the const_cast
  // only lets a pointer to a const object be stored here.
  Tessel::WeakPtr<VObject> object_;
  const std::string output_;
  const Writer writer_;
};

struct ExportFormat {
  const std::type_info& type;
  const char* extension;
  const char* name;
  Tessel::StrongPtr<TeskSaver> (*make)(const VObject&, const std::string& output, const char* extension);
};

// A format whose writer makes the whole file at once.
template <class Data, std::string (*Write)(const Data&)>
bool WriteWhole(const Data& data, AtomicFile& file, std::string& error) {
  // The format's writer builds the whole file as one string, which goes out in a single write; a
  // failed write leaves its reason in error.
  return file.write(Write(data), error);
}

template <class Data, bool (*Write)(const Data&, AtomicFile&, std::string&)>
Tessel::StrongPtr<TeskSaver> Make(const VObject& object, const std::string& output, const char* extension) {
  return Tessel::MakeStrong<DataExporter<Data>>(extension, object, output, Write);
}

// Outputs are matched by exact type in table order, so a mesh output gets its OBJ saver before its
// PLY one. The typeid is of the shared type, while the writer receives the plain data it points
// to.
const ExportFormat kExportFormats[] = {
    {typeid(data::SharedTriangleMesh), "obj", "Wavefront OBJ mesh", Make<data::TriangleMesh, WriteWhole<data::TriangleMesh, WriteObj>>},
    {typeid(data::SharedTriangleMesh), "ply", "PLY mesh (binary)", Make<data::TriangleMesh, WriteWhole<data::TriangleMesh, WritePly>>},
    {typeid(data::SharedPointCloud), "csv", "CSV point cloud", Make<data::PointCloud, WriteWhole<data::PointCloud, WriteCsvPoints>>},
    {typeid(data::SharedScalarGrid), "nrrd", "NRRD volume", Make<data::ScalarGrid, WriteNrrd>},
};

}  // namespace

std::vector<VSaveable::NamedSaver> DataExporters(const VObject& object) {
  struct Collector : VOutputIterator {
    const VObject* object;
    std::vector<VSaveable::NamedSaver> savers;
    bool apply(const std::string& name, const Tessel::StrongPtr<VParameter>& parameter) override {
      // One saver per matching format, labelled with the output and format names: an output
      // "surface" gives "surface as Wavefront OBJ mesh" and "surface as PLY mesh (binary)".
      for (const ExportFormat& format : kExportFormats)
        if (parameter->type() == format.type)
          savers.push_back({name + " as " + format.name, format.make(*object, name, format.extension)});
      return true;
    }
  } collector;
  collector.object = &object;
  object.iterate_outputs(collector);
  return collector.savers;
}

}  // namespace Qorn::io
