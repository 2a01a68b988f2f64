# Prepares the interpreter for its embedded use, before the script classes exist.
module Kernel
  # A script's exec runs its command and returns: replacing the process would end
  # the host.
  alias_method :exec, :system
  private :exec
  class << self
    alias_method :exec, :system
  end

  # The console the scripts write to.
  def console
    $stdout
  end
  private :console
end

$stdout = ConsoleOut.new
