# Prepares the interpreter for its embedded use, before the script classes exist.
module Kernel
  # The console the scripts write to.
  def console
    $stdout
  end
  private :console
end

$stdout = ConsoleOut.new
