#!/usr/bin/python3
"""The VTK peer of format_load_bench: writes the benchmark's VTK files the way
VTK's own writers write them, and loads a file with a VTK reader, timing
reader.Update() alone.

  vtk_peer_load.py write-vti PATH N         N^3 float32 samples, zlib, raw appended
  vtk_peer_load.py write-vtu PATH N         N^3 hexahedra, a point scalar and a
                                            point vector, binary appended zlib
  vtk_peer_load.py load READER PATH ITERATIONS [X Y Z TYPE COMPONENTS]
      READER: raw (vtkImageReader2; the layout follows), vti, vtu

A write prints "samples_bytes B": what the file's arrays take uncompressed.
A load prints per iteration "seconds S" and "cpu_seconds C" (wall and process
CPU time of the Update()), then "peak_bytes B": the
growth of the process's peak resident memory during the last Update().
"""
import sys

import numpy
import vtk
from vtk.util import numpy_support


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak():
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")


def array_bytes(array):
    return array.GetNumberOfTuples() * array.GetNumberOfComponents() * array.GetDataTypeSize()


def smooth_field(n):
    """A few waves, kept to 1/256 steps as a solver's output often is: zlib
    shrinks them to about a third, where full float noise would not shrink."""
    axis = numpy.linspace(0.0, 6.0, n, dtype=numpy.float32)
    z, y, x = numpy.meshgrid(axis, axis, axis, indexing="ij")
    field = numpy.sin(x) * numpy.cos(y) + numpy.sin(z * 0.5)
    return (numpy.round(field * 256) / 256).astype(numpy.float32).ravel()


def write_vti(path, n):
    image = vtk.vtkImageData()
    image.SetDimensions(n, n, n)
    scalars = numpy_support.numpy_to_vtk(smooth_field(n), deep=True)
    scalars.SetName("density")
    image.GetPointData().SetScalars(scalars)
    writer = vtk.vtkXMLImageDataWriter()
    writer.SetFileName(path)
    writer.SetInputData(image)
    writer.SetDataModeToAppended()
    writer.EncodeAppendedDataOff()  # raw bytes, as ParaView writes them, not base64
    writer.SetCompressorTypeToZLib()
    writer.Write()
    print("samples_bytes", array_bytes(scalars))


def write_vtu(path, n):
    p = n + 1
    axis = numpy.arange(p, dtype=numpy.float32)
    z, y, x = numpy.meshgrid(axis, axis, axis, indexing="ij")
    coordinates = numpy.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(coordinates, deep=True))

    i, j, k = numpy.meshgrid(numpy.arange(n), numpy.arange(n), numpy.arange(n), indexing="ij")
    first = (i + p * (j + p * k)).transpose(2, 1, 0).ravel().astype(numpy.int64)
    corners = [0, 1, 1 + p, p, p * p, 1 + p * p, 1 + p + p * p, p + p * p]
    connectivity = (first[:, None] + numpy.array(corners, dtype=numpy.int64)[None, :]).ravel()
    offsets = numpy.arange(0, 8 * (n ** 3) + 1, 8, dtype=numpy.int64)
    cells = vtk.vtkCellArray()
    cells.SetData(numpy_support.numpy_to_vtk(offsets, deep=True, array_type=vtk.VTK_ID_TYPE),
                  numpy_support.numpy_to_vtk(connectivity, deep=True, array_type=vtk.VTK_ID_TYPE))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    grid.SetCells(vtk.VTK_HEXAHEDRON, cells)

    field = smooth_field(p)
    scalar = numpy_support.numpy_to_vtk(field, deep=True)
    scalar.SetName("pressure")
    vector = numpy_support.numpy_to_vtk(numpy.stack([field, field * 0.5, -field], axis=1), deep=True)
    vector.SetName("velocity")
    grid.GetPointData().SetScalars(scalar)
    grid.GetPointData().SetVectors(vector)

    writer = vtk.vtkXMLUnstructuredGridWriter()
    writer.SetFileName(path)
    writer.SetInputData(grid)
    writer.SetDataModeToAppended()
    writer.EncodeAppendedDataOff()  # raw bytes, as ParaView writes them, not base64
    writer.SetCompressorTypeToZLib()
    writer.Write()
    types_bytes = grid.GetNumberOfCells()  # one byte a cell
    print("samples_bytes", array_bytes(points.GetData()) + array_bytes(scalar) + array_bytes(vector) +
          (offsets.size - 1 + connectivity.size) * 8 + types_bytes)


def make_reader(kind, path, layout):
    if kind == "vti":
        reader = vtk.vtkXMLImageDataReader()
    elif kind == "vtu":
        reader = vtk.vtkXMLUnstructuredGridReader()
    else:
        x, y, z, type_name, components = layout
        reader = vtk.vtkImageReader2()
        {"uint8": reader.SetDataScalarTypeToUnsignedChar, "int16": reader.SetDataScalarTypeToShort,
         "uint16": reader.SetDataScalarTypeToUnsignedShort, "int32": reader.SetDataScalarTypeToInt,
         "float32": reader.SetDataScalarTypeToFloat, "float64": reader.SetDataScalarTypeToDouble}[type_name]()
        reader.SetNumberOfScalarComponents(int(components))
        reader.SetDataExtent(0, int(x) - 1, 0, int(y) - 1, 0, int(z) - 1)
        reader.SetFileDimensionality(3)
        reader.SetDataByteOrderToLittleEndian()
    reader.SetFileName(path)
    return reader


def load(kind, path, iterations, layout):
    import time
    peak = 0
    for _ in range(iterations):
        reader = make_reader(kind, path, layout)
        reset_peak()
        base = status_bytes("VmHWM")
        start, start_cpu = time.perf_counter(), time.process_time()
        reader.Update()
        seconds, cpu_seconds = time.perf_counter() - start, time.process_time() - start_cpu
        peak = status_bytes("VmHWM") - base
        if reader.GetOutput().GetNumberOfPoints() == 0:
            sys.exit("the reader read nothing from " + path)
        print("seconds", repr(seconds), flush=True)
        print("cpu_seconds", repr(cpu_seconds), flush=True)
        del reader
    print("peak_bytes", peak)


def main(arguments):
    if arguments[0] == "write-vti":
        write_vti(arguments[1], int(arguments[2]))
    elif arguments[0] == "write-vtu":
        write_vtu(arguments[1], int(arguments[2]))
    elif arguments[0] == "load":
        load(arguments[1], arguments[2], int(arguments[3]), arguments[4:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
