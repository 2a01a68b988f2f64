// What the code the faust compiler writes for the benchmark's FAUST program expects
// of its surroundings: the sample type, the table it reads from the engine, and bare
// stand-ins for the base class, the user interface and the metadata it is handed.
#pragma once

#define FAUSTFLOAT float

// The engine's band-limited saw table, one value at a time (the program copies it
// into a table of its own when it starts).
float QmSawTableValue(int index);

struct Meta {
  void declare(const char*, const char*) {}
};

struct UI {
  void openVerticalBox(const char*) {}
  void addHorizontalSlider(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {}
  void closeBox() {}
};

class dsp {
 public:
  virtual ~dsp() = default;
};
