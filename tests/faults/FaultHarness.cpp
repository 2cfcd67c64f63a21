/*
 * Builds the small sample images from mkimage sample recipes, the seed choosing each image's
 * content, and writes an application and a data image into a folder under the names
 * Application.hex and Programs.hex, which the utility's runs read.
 */
#include "FaultHarness.h"

#include "SampleImage.h"

namespace qv::faults {

std::string SmallApplicationImage(std::uint64_t seed) {
  mkimage::SampleRecipe recipe;
  recipe.kind = mkimage::Kind::Application;
  recipe.size = 64 * 32;
  recipe.seed = seed;
  return mkimage::MakeImage(recipe);
}

std::string SmallDataImage(std::uint64_t seed) {
  mkimage::SampleRecipe recipe;
  recipe.kind = mkimage::Kind::Data;
  recipe.size = 32 * 32;
  recipe.sections = 2;
  recipe.seed = seed;
  return mkimage::MakeImage(recipe);
}

void WriteImages(const std::string& folder, const std::string& application,
                 const std::string& data) {
  WriteFile(folder + "/Application.hex", application);
  WriteFile(folder + "/Programs.hex", data);
}

}  // namespace qv::faults
